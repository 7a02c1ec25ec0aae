// The stepping members of MatConstIterator that Python cannot call: prefix
// steps test one bound, postfix and offset steps both, operator[] leaves the
// iterator where it is, and the copies of NAryMatIterator take every member.

#include <cstring>
#include <new>

#include "expect.h"
#include "zenv/core/mat.h"
#include "zenv/core/mat_operators.h"

using zn_test::expect;

int main() {
    zenv::Mat m(3, 4, 4);  // continuous, 48 bytes
    const unsigned char* d = m.data;

    zenv::MatConstIterator it(&m);
    expect(it.slice_start == d && it.slice_end == d + 48 && it.ptr == d, "one slice over the whole matrix");
    ++it;
    expect(it.ptr == d + 4, "prefix increment inside the slice");
    zenv::MatConstIterator before = it++;
    expect(before.ptr == d + 4 && it.ptr == d + 8, "postfix increment returns the copy before the move");
    expect(it[2] == d + 16 && it.ptr == d + 8, "operator[] reads the offset step and leaves the iterator");
    expect((it + 100).lpos() == 12 && (it + -100).lpos() == 0, "offset steps past the ends seek and clamp");

    // ptr below the slice: the prefix increment tests only the end, the
    // postfix one both bounds.
    zenv::MatConstIterator low(&m);
    low.slice_start = d + 16;
    low.ptr = d;
    ++low;
    expect(low.ptr == d + 4, "prefix increment does not test the start");
    low.ptr = d;
    low++;
    expect(low.slice_start == d && low.lpos() == 1, "postfix increment tests the start and seeks");

    // ptr past the slice end: the prefix decrement tests only the start.
    zenv::MatConstIterator high(&m);
    high.slice_end = d + 8;
    high.ptr = d + 20;
    --high;
    expect(high.ptr == d + 16, "prefix decrement does not test the end");
    high.ptr = d + 20;
    high--;
    expect(high.slice_end == d + 48 && high.lpos() == 4, "postfix decrement tests the end and seeks");

    zenv::MatConstIterator none;
    ++none;
    none += 5;
    none -= 5;
    --none;
    expect(!none.m && !none.ptr && none.elem_size == 0, "an unattached iterator does not move");

    zenv::MatConstIterator far(&m);
    far += PTRDIFF_MAX;
    expect(far.lpos() == 12, "a huge step computes without overflow and seeks");
    far -= PTRDIFF_MIN;
    expect(far.lpos() == 0, "negating the smallest offset stays defined");

    zenv::MatConstIterator a(&m, 1, 1), b(&m, 1, 1);
    expect(a == b && !(a != b) && (a + 1) - a == 1 && a - (a + 3) == -3, "comparisons and differences");

    zenv::Mat one(2, 2, 0);
    const zenv::Mat* arrays[] = {&one, nullptr};
    unsigned char* ptrs[1] = {nullptr};
    // Zeroed storage, so that the padding between members compares equal.
    alignas(zenv::NAryMatIterator) unsigned char bn[sizeof(zenv::NAryMatIterator)] = {};
    alignas(zenv::NAryMatIterator) unsigned char bc[sizeof(zenv::NAryMatIterator)] = {};
    alignas(zenv::NAryMatIterator) unsigned char be[sizeof(zenv::NAryMatIterator)] = {};
    auto* n = new (bn) zenv::NAryMatIterator(arrays, ptrs);
    auto* c = new (bc) zenv::NAryMatIterator(*n);
    auto* e = new (be) zenv::NAryMatIterator();
    *e = *n;
    expect(std::memcmp(bc, bn, sizeof bn) == 0 && std::memcmp(be, bn, sizeof bn) == 0,
           "copies of NAryMatIterator take all members, the library's state included");
    expect(n->narrays == 1 && n->nplanes == 1 && n->size == 4 && ptrs[0] == one.data, "one continuous plane");
    n->~NAryMatIterator();
    c->~NAryMatIterator();
    e->~NAryMatIterator();
    return zn_test::report();
}
