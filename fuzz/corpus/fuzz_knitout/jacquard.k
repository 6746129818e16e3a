;!knitout-2
;;Machine: BREMWALDE VK1
;;Gauge: 7
;;Carriers: A B
;;Yarn-A: cotton white
;;Yarn-B: cotton blue
;;X-Machine-File: VK1.D10
x-stitch-number 10
inhook A
;cast-on with A on the front needles
tuck - f14 A
tuck - f10 A
tuck - f6 A
tuck - f2 A
tuck + f0 A
tuck + f4 A
tuck + f8 A
tuck + f12 A
releasehook A
in B
;course 1, colour A
knit + f0 A
knit + b1 A
knit + f2 A
knit + b5 A
knit + f8 A
knit + b9 A
knit + f10 A
knit + b13 A
;course 1, colour B
knit + b3 B
knit + f4 B
knit + f6 B
knit + b7 B
knit + b11 B
knit + f12 B
knit + f14 B
knit + b15 B
;course 2, colour A
knit - b15 A
knit - f14 A
knit - b11 A
knit - f8 A
knit - b7 A
knit - f6 A
knit - b3 A
knit - f0 A
;course 2, colour B
knit - b13 B
knit - f12 B
knit - f10 B
knit - b9 B
knit - b5 B
knit - f4 B
knit - f2 B
knit - b1 B
;course 3, colour A
knit + b1 A
knit + f4 A
knit + b5 A
knit + f6 A
knit + b9 A
knit + f12 A
knit + b13 A
knit + f14 A
;course 3, colour B
knit + f0 B
knit + f2 B
knit + b3 B
knit + b7 B
knit + f8 B
knit + f10 B
knit + b11 B
knit + b15 B
;course 4, colour A
knit - b15 A
knit - f12 A
knit - b11 A
knit - f10 A
knit - b7 A
knit - f4 A
knit - b3 A
knit - f2 A
;course 4, colour B
knit - f14 B
knit - b13 B
knit - b9 B
knit - f8 B
knit - f6 B
knit - b5 B
knit - b1 B
knit - f0 B
outhook A
out B
