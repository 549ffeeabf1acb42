string s = """
//repeat 12000
line $ of a long string literal
//end
""";
uint len() { return s.length(); }
