void f(
//repeat 300
int p$,
//end
int last) {}
int deep() { int x = 0;
//repeat 600
if (x < $) {
//end
//repeat 600
}
//end
return x; }
