void many() {
//repeat 20000
int v$ = $;
//end
}
int one() { return 1; }
