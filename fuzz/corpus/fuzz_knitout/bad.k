;!knitout-2
;;Width: 10
;;Position: Keep
;;Carriers: A
in A
knit + f9 A
knit - f12 A
