string join() { array<string> parts = "a,b,,c".split(","); return join(parts, "|") + parts.length(); }
string numbers() { return formatInt(255, "x") + " " + formatFloat(3.25, "", 0, 2) + " " + parseInt("42") + " " + parseFloat("1.5"); }
int find() { string s = "hello world"; return s.findFirst("o") * 100 + s.findLast("o") + s.substr(6, 5).length(); }
