;!knitout-2
;;Machine: BREMWALDE VK1
;;Gauge: 7
;;Carriers: 1
;;X-Machine-File: VK1.D10
x-stitch-number 8
in 1
;at racking 0.25 each back needle stands a quarter pitch left of its front needle
rack 0.25
knit + b0 1
knit + f0 1
knit + b1 1
knit + f1 1
knit + b2 1
knit + f2 1
knit + b3 1
knit + f3 1
knit + b4 1
knit + f4 1
knit + b5 1
knit + f5 1
knit + b6 1
knit + f6 1
knit + b7 1
knit + f7 1
knit + b8 1
knit + f8 1
knit + b9 1
knit + f9 1
knit - f9 1
knit - b9 1
knit - f8 1
knit - b8 1
knit - f7 1
knit - b7 1
knit - f6 1
knit - b6 1
knit - f5 1
knit - b5 1
knit - f4 1
knit - b4 1
knit - f3 1
knit - b3 1
knit - f2 1
knit - b2 1
knit - f1 1
knit - b1 1
knit - f0 1
knit - b0 1
;at racking -0.75 it stands three quarters to the right
rack -0.75
knit + f0 1
knit + b0 1
knit + f1 1
knit + b1 1
knit + f2 1
knit + b2 1
knit + f3 1
knit + b3 1
knit + f4 1
knit + b4 1
knit + f5 1
knit + b5 1
knit + f6 1
knit + b6 1
knit + f7 1
knit + b7 1
knit + f8 1
knit + b8 1
knit + f9 1
knit + b9 1
knit - b9 1
knit - f9 1
knit - b8 1
knit - f8 1
knit - b7 1
knit - f7 1
knit - b6 1
knit - f6 1
knit - b5 1
knit - f5 1
knit - b4 1
knit - f4 1
knit - b3 1
knit - f3 1
knit - b2 1
knit - f2 1
knit - b1 1
knit - f1 1
knit - b0 1
knit - f0 1
rack 0
out 1
