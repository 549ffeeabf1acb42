int pick(int x) { switch (x) {
//repeat 6000
case $: return $ * 3;
//end
} return -1; }
int run() { return pick(2999); }
