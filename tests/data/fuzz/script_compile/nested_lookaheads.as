// Nestings the parser looks ahead through: parentheses, conditionals, casts, calls, indexes,
// lambdas, blocks, scopes, a template list followed by '::' and '<' as an operator.
namespace ns { class C {} int v = 3; }
funcdef int F();
int id(int x) { return x; }
bool later(const int &in a, const int &in b) { return a > b; }
int nested(bool b) {
    array<int> arr = {0};
    array<int>::less@ order = later;
    ns::C c;
    int p =
//repeat 200
(
//end
1
//repeat 200
)
//end
;
    int q =
//repeat 200
b ? 1 :
//end
2;
    int r =
//repeat 200
id(
//end
ns::v
//repeat 200
)
//end
;
    int s =
//repeat 200
arr[
//end
0
//repeat 200
]
//end
;
    F@ f =
//repeat 60
function() { F@ g =
//end
null;
//repeat 60
return 1; };
//end
//repeat 200
{
//end
int t = 1;
//repeat 200
}
//end
    int lt = ns::v
//repeat 200
 < 1 ? 1 : ns::v
//end
;
    return p + q + r + s + lt;
}
