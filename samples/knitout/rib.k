;!knitout-2
;;Machine: BREMWALDE VK1
;;Gauge: 7
;;Width: 20
;;Position: Keep
;;Carriers: 1 2 3 4 5 6
;;Yarn-1: wool red
;;X-Machine-File: VK1.D10
;2x2 rib on needles 0 to 15: front needles 0,1 4,5 ...; back needles 2,3 6,7 ...
x-stitch-number 11
x-speed-number 6
x-roller-advance 10
inhook 1
;cast-on: every other needle of the rib going left
tuck - b15 1
tuck - f13 1
tuck - b11 1
tuck - f9 1
tuck - b7 1
tuck - f5 1
tuck - b3 1
tuck - f1 1
;the others going right
tuck + f0 1
tuck + b2 1
tuck + f4 1
tuck + b6 1
tuck + f8 1
tuck + b10 1
tuck + f12 1
tuck + b14 1
releasehook 1
x-stitch-number 12
;rib course 1
knit - b15 1
knit - b14 1
knit - f13 1
knit - f12 1
knit - b11 1
knit - b10 1
knit - f9 1
knit - f8 1
knit - b7 1
knit - b6 1
knit - f5 1
knit - f4 1
knit - b3 1
knit - b2 1
knit - f1 1
knit - f0 1
;rib course 2
knit + f0 1
knit + f1 1
knit + b2 1
knit + b3 1
knit + f4 1
knit + f5 1
knit + b6 1
knit + b7 1
knit + f8 1
knit + f9 1
knit + b10 1
knit + b11 1
knit + f12 1
knit + f13 1
knit + b14 1
knit + b15 1
;rib course 3
knit - b15 1
knit - b14 1
knit - f13 1
knit - f12 1
knit - b11 1
knit - b10 1
knit - f9 1
knit - f8 1
knit - b7 1
knit - b6 1
knit - f5 1
knit - f4 1
knit - b3 1
knit - b2 1
knit - f1 1
knit - f0 1
;rib course 4
knit + f0 1
knit + f1 1
knit + b2 1
knit + b3 1
knit + f4 1
knit + f5 1
knit + b6 1
knit + b7 1
knit + f8 1
knit + f9 1
knit + b10 1
knit + b11 1
knit + f12 1
knit + f13 1
knit + b14 1
knit + b15 1
outhook 1
