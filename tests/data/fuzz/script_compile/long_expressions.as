int f(int x) { return 0
//repeat 20000
+ x * $
//end
; }
bool g(bool b) { return true
//repeat 5000
&& b
//end
; }
int run() { return f(1); }
