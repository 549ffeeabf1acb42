//repeat 17000
int g$ = $;
//end
int sum() { return g0 + g16999; }
