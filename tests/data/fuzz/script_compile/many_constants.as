//repeat 3000
const double c$ = $.5;
//end
enum E {
//repeat 17000
e$ = $,
//end
last }
double get() { return c2999 + int(last); }
