// Formula language of skins and model documents: numbers, curves and surfaces
// written as expressions. The builders walk the tree this parser returns by
// token type, so the numbers are pinned in token_types.tokens (the tool would
// otherwise number tokens alphabetically); '(' ')' ',' follow as 31 to 33.
// The build checks what the tool assigned.
grammar Formula;

options {
    language = C;
    output = AST;
    ASTLabelType = pANTLR3_BASE_TREE;
    tokenVocab = token_types;
}

tokens {
    PARAM;
    NEGATE;
}

// ---------------------------------------------------------------- parser

formula
    : logicalExpression EOF!
    ;

logicalExpression
    : andExpression (OR^ andExpression)*
    ;

andExpression
    : equalityExpression (AND^ equalityExpression)*
    ;

equalityExpression
    : relationalExpression ((EQUALS | NOTEQUALS)^ relationalExpression)*
    ;

relationalExpression
    : additiveExpression ((LTH | LTEQ | GT | GTEQ)^ additiveExpression)*
    ;

additiveExpression
    : multiplicativeExpression ((PLUS | MINUS)^ multiplicativeExpression)*
    ;

multiplicativeExpression
    : powerExpression ((MULT | DIV | MOD)^ powerExpression)*
    ;

// Left-associative like every other level: 2^3^2 is (2^3)^2.
powerExpression
    : unaryExpression (POW^ unaryExpression)*
    ;

// A unary operator takes a primary only: --x and not not x are errors.
unaryExpression
    : primaryExpression
    | NOT^ primaryExpression
    | MINUS primaryExpression -> ^(NEGATE primaryExpression)
    ;

primaryExpression
    : '('! logicalExpression ')'!
    | value
    ;

value
    : INTEGER
    | FLOAT
    | DATETIME
    | BOOLEAN
    | STRING
    | functionCall
    | parameter
    ;

functionCall
    : IDENT '(' (logicalExpression (',' logicalExpression)*)? ')' -> ^(IDENT logicalExpression*)
    ;

parameter
    : IDENT -> ^(PARAM IDENT)
    ;

// ---------------------------------------------------------------- lexer

STRING
    : '\'' (EscapeSequence | ~('\u0000'..'\u001F' | '\'' | '\\'))* '\''
    ;

// Keyword rules come before IDENT: on a tie the earlier rule wins, so "or(" is OR
// while the longer match makes "order" a name.
OR          : '||' | 'or';
AND         : '&&' | 'and';
EQUALS      : '==' | '=';
NOTEQUALS   : '!=' | '<>';
LTH         : '<';
LTEQ        : '<=';
GT          : '>';
GTEQ        : '>=';
PLUS        : '+';
MINUS       : '-';
MULT        : '*';
DIV         : '/';
MOD         : '%';
POW         : '^';
NOT         : '!' | 'not';

INTEGER     : ('0'..'9')+;
FLOAT       : ('0'..'9')* '.' ('0'..'9')+;
DATETIME    : '#' (~'#')* '#';
BOOLEAN     : 'true' | 'false';

IDENT
    : ('$' | 'A'..'Z' | '_' | 'a'..'z') ('$' | '.' | '0'..'9' | 'A'..'Z' | '[' | ']' | '_' | 'a'..'z')*
    ;

fragment EscapeSequence
    : '\\' ('n' | 'r' | 't' | '\'' | '\\')
    | UnicodeEscape
    ;

fragment UnicodeEscape
    : '\\' 'u' HexDigit HexDigit HexDigit HexDigit
    ;

fragment HexDigit
    : '0'..'9' | 'A'..'F' | 'a'..'f'
    ;

WS
    : (' ' | '\t' | '\n' | '\u000C' | '\r') { $channel = HIDDEN; }
    ;
