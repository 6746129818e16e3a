;!knitout-2
;;Machine: BREMWALDE VK1
;;Gauge: 7
;;Carriers: 1
;;X-Machine-File: VK1.D10
x-stitch-number 10
x-speed-number 8
x-roller-advance 12
in 1
knit + f0 1
knit + f1 1
knit + f2 1
knit + f3 1
knit + f4 1
knit + f5 1
knit + f6 1
knit + f7 1
knit + f8 1
knit + f9 1
knit + f10 1
knit + f11 1
knit - f11 1
knit - f10 1
knit - f9 1
knit - f8 1
knit - f7 1
knit - f6 1
knit - f5 1
knit - f4 1
knit - f3 1
knit - f2 1
knit - f1 1
knit - f0 1
;eyelets: f3 goes onto f4, f8 onto f7 (at racking R, back needle n faces front needle n + R)
x-speed-number 3
xfer f3 b3
xfer f8 b8
rack 1
xfer b3 f4
rack -1
xfer b8 f7
rack 0
x-speed-number 8
knit + f0 1
knit + f1 1
knit + f2 1
knit + f3 1
knit + f4 1
knit + f5 1
knit + f6 1
knit + f7 1
knit + f8 1
knit + f9 1
knit + f10 1
knit + f11 1
knit - f11 1
knit - f10 1
knit - f9 1
knit - f8 1
knit - f7 1
knit - f6 1
knit - f5 1
knit - f4 1
knit - f3 1
knit - f2 1
knit - f1 1
knit - f0 1
out 1
