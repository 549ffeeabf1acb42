string s = """
//repeat 40000
line $ of a long string literal
//end
""";
uint len() { return s.length(); }
