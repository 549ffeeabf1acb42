// Template types nested deep where a type may stand: a global, a local, a parameter, a construct
// call, a cast and a typed initialisation list. Each list was parsed ahead and again at every level.
class C0 {}
//repeat 40
array<
//end
C0
//repeat 40
>
//end
g0;
void parameter(
//repeat 40
array<
//end
int
//repeat 40
>
//end
@ a) {}
int locals() {
//repeat 40
array<
//end
int
//repeat 40
>
//end
a = 
//repeat 40
{
//end
7
//repeat 40
}
//end
;
C0 c;
//repeat 40
array<
//end
int
//repeat 40
>
//end
();
if (cast<
//repeat 40
array<
//end
C0
//repeat 40
>
//end
>(c) !is null) return -1;
return 1; }
// Deeper than the parser takes: refused, not slow.
//repeat 600
array<
//end
int
//repeat 600
>
//end
tooDeep;
