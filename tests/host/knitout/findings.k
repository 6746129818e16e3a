;!knitout-2
;;Machine: BREMWALDE VK1
;;Carriers: A B C
;One fault of each kind the knitout model finds; check finds warnings only.
x-speed-number 500
x-roller-advance 10
x-stitch-number 11
inhook A
knit + f0 A
knit + f1 A
knit + f2 A
knit + f3 A
knit + f4 A
knit + f5 A
releasehook A
;the last loop of A goes from f5 to f3, and A goes on from f5 to f4
xfer f5 b5
rack -2
xfer b5 f3
rack 0
knit + f4 A
;a transfer from a needle that holds no loop
xfer f8 b8
;a float of 13 needles, past the limit of 10
knit + f17 A
;five loops on f0, past the limit of 3
xfer f1 b1
rack -1
xfer b1 f0
rack 0
xfer f2 b2
rack -2
xfer b2 f0
rack 0
xfer f3 b3
rack -3
xfer b3 f0
rack 0
;every loop dropped, then knitting goes on with the same carrier
drop f0
drop f4
drop f17
knit + f4 A
;B goes out without a loop of its own; C waits on the hook and is never used; A stays in
in B
miss + f6 B
out B
inhook C
