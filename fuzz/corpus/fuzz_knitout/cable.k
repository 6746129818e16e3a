;!knitout-2
;;Machine: BREMWALDE VK1
;;Gauge: 7
;;Carriers: 1
;;X-Machine-File: VK1.D10
x-stitch-number 10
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
;cable: all four loops to the back
xfer f4 b4
xfer f5 b5
xfer f6 b6
xfer f7 b7
rack -2
;4,5 go over to 6,7
xfer b4 f6
xfer b5 f7
rack 2
;6,7 come back to 4,5
xfer b6 f4
xfer b7 f5
rack 0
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
