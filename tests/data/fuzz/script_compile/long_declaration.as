// A declaration longer than the first buffer of an engine message (1,024 characters).
int f//repeat 1500
x//end
() { return 1; }
