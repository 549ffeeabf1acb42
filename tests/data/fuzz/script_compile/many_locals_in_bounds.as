double kept() {
//repeat 2100
double v$ = $ * 0.5;
//end
return v2099;
}
