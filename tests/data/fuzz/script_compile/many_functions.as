//repeat 9000
int f$(int a) { return a + $; }
//end
int last() { return f8999(1); }
