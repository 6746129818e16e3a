;!knitout-2
;;Machine: BREMWALDE VK1
;;Gauge: 7
;;Carriers: 1 2
;;X-Machine-File: VK1.D10
x-stitch-number 9
inhook 2
;cast-on of the tube
tuck - f9 2
tuck - f7 2
tuck - f5 2
tuck - f3 2
tuck - f1 2
tuck + b1 2
tuck + b3 2
tuck + b5 2
tuck + b7 2
tuck + b9 2
tuck - f8 2
tuck - f6 2
tuck - f4 2
tuck - f2 2
tuck - f0 2
tuck + b0 2
tuck + b2 2
tuck + b4 2
tuck + b6 2
tuck + b8 2
releasehook 2
;round 1
knit - f9 2
knit - f8 2
knit - f7 2
knit - f6 2
knit - f5 2
knit - f4 2
knit - f3 2
knit - f2 2
knit - f1 2
knit - f0 2
knit + b0 2
knit + b1 2
knit + b2 2
knit + b3 2
knit + b4 2
knit + b5 2
knit + b6 2
knit + b7 2
knit + b8 2
knit + b9 2
;round 2
knit - f9 2
knit - f8 2
knit - f7 2
knit - f6 2
knit - f5 2
knit - f4 2
knit - f3 2
knit - f2 2
knit - f1 2
knit - f0 2
knit + b0 2
knit + b1 2
knit + b2 2
knit + b3 2
knit + b4 2
knit + b5 2
knit + b6 2
knit + b7 2
knit + b8 2
knit + b9 2
;round 3
knit - f9 2
knit - f8 2
knit - f7 2
knit - f6 2
knit - f5 2
knit - f4 2
knit - f3 2
knit - f2 2
knit - f1 2
knit - f0 2
knit + b0 2
knit + b1 2
knit + b2 2
knit + b3 2
knit + b4 2
knit + b5 2
knit + b6 2
knit + b7 2
knit + b8 2
knit + b9 2
outhook 2
;drop the tube off both beds
drop f0
drop f1
drop f2
drop f3
drop f4
drop f5
drop f6
drop f7
drop f8
drop f9
drop b0
drop b1
drop b2
drop b3
drop b4
drop b5
drop b6
drop b7
drop b8
drop b9
