;!knitout-2
;;Machine: BREMWALDE VK1
;;Carriers: A B
;Known faults for the whole-program check, run with --distance 2: carriers too close, a pause and an extension.
in A
in B
;B knits needles 0 to 4 and stays at 5
knit + f0 B
knit + f1 B
knit + f2 B
knit + f3 B
knit + f4 B
;A knits 6 to 9 going right
knit + f6 A
knit + f7 A
knit + f8 A
knit + f9 A
;going left over all needles, A kicks B back to the left edge and stops beside it
knit - f9 A
knit - f8 A
knit - f7 A
knit - f6 A
knit - f5 A
knit - f4 A
knit - f3 A
knit - f2 A
knit - f1 A
knit - f0 A
;A knits 0 to 3 and goes out to the left edge, where B stands
knit + f0 A
knit + f1 A
knit + f2 A
knit + f3 A
pause
x-presser on
out A
out B
