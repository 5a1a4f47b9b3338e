// The software edge walker's arithmetic in whole numbers, for the fragment stages that walk a
// triangle (flat, Gouraud, nearest affine textured), and the widening of such a triangle's
// vertices so that the drawn triangle holds every pixel the walk takes.

// floor((x_a * 2^32 + slope * k + 0xFFFFF800) / 2^32) with slope = whole * 2^32 + frac, in 32-bit
// pieces: the fraction's halves times k stay below 2^28.
int edge_x(int xa, int ya, int whole, int frac, int y)
{
    uint k = uint(y - ya), f = uint(frac);
    uint lo = (f & 0xFFFFu) * k + 0xF800u;
    uint mid = (f >> 16) * k + (lo >> 16) + 0xFFFFu;
    return xa + whole * int(k) + int(mid >> 16);
}

// q corrected to n / b (n >= 0, b > 0) when it is within one of it.
int fixq(int q, int n, int b)
{
    q -= int(q * b > n);
    q += int((q + 1) * b <= n);
    return q;
}

// a / b truncated toward zero for b > 0 and quotients below 2^20, with rb = 1 / b: the float
// estimate is within one of the quotient for any division precision, whole-number tests do the rest.
int tdiv_r(int a, int b, float rb)
{
    int n = abs(a);
    int q = fixq(int(float(n) * rb), n, b);
    return a < 0 ? -q : q;
}

// a / b truncated toward zero for b > 0 and any quotient: the float quotient, then the quotient of
// the (small) remainder, then the whole-number tests.
int tdiv(int a, int b)
{
    int n = abs(a);
    int q = int(float(n) / float(b));
    q += int(floor(float(n - q * b) / float(b)));
    q = fixq(q, n, b);
    return a < 0 ? -q : q;
}

// 16.16 value on an edge from a0 to a1 after k of its h rows (rh = 1 / h): a0 plus the exact
// truncated quotient k (a1 - a0) 2^16 / h, through quotient and remainder.
int fixed_edge(int a0, int a1, int k, int h, float rh)
{
    int d = k * (a1 - a0), n = abs(d);
    int q = tdiv_r(n, h, rh);
    int f = q * 65536 + tdiv_r((n - q * h) * 65536, h, rh);
    return a0 * 65536 + (d < 0 ? -f : f);
}

// From l (at the span's start) towards r: l plus the exact truncated n (r - l) / span.
int fixed_span(int l, int r, int n, int span, float rspan)
{
    int d = r - l, a = abs(d);
    int q = tdiv(a, span);
    int t = n * q + tdiv_r(n * (a - q * span), span, rspan);
    return l + (d < 0 ? -t : t);
}

// One attribute of a walked triangle at the pixel: the whole part of its fixed-point value. k
// holds the rows walked on the long edge and its height, then those of the current short edge;
// rk the reciprocals of the two heights and of the span.
int walk_attr(int t, int m, int b, bool upper, bool long_left, ivec4 k, vec3 rk, int n, int span)
{
    int el = fixed_edge(t, b, k.x, k.y, rk.x);
    int es = upper ? fixed_edge(t, m, k.z, k.w, rk.y) : fixed_edge(m, b, k.z, k.w, rk.y);
    return fixed_span(long_left ? el : es, long_left ? es : el, n, span, rk.z) >> 16;
}

// The vertex p of a walked triangle (vertices w0.xy, w0.zw, w1 at scale S) moved so that each
// edge lies 1.5 target pixels further out: the miter of the two edges at the vertex, limited for
// needle-sharp corners.
vec2 widen(vec2 p, ivec4 w0, ivec2 w1, float S)
{
    vec2 a = vec2(w0.xy) / S, b = vec2(w0.zw) / S, c = vec2(w1) / S;
    float da = dot(p - a, p - a), db = dot(p - b, p - b), dc = dot(p - c, p - c);
    vec2 v = a, o1 = b, o2 = c;
    if (db < da && db <= dc) {
        v = b;
        o1 = c;
        o2 = a;
    } else if (dc < da && dc < db) {
        v = c;
        o1 = a;
        o2 = b;
    }
    vec2 e1 = o1 - v, e2 = o2 - v;
    if (e1.x * e2.y - e1.y * e2.x == 0.0) return p;
    vec2 n1 = normalize(vec2(e1.y, -e1.x)), n2 = normalize(vec2(e2.y, -e2.x));
    if (dot(n1, e2) > 0.0) n1 = -n1;
    if (dot(n2, e1) > 0.0) n2 = -n2;
    return p + (n1 + n2) / max(1.0 + dot(n1, n2), 1.0 / 64.0) * (1.5 / S);
}
