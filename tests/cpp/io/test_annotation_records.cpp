// The annotation records' special members: copies are deep, moves take the
// heap members and leave empty ones, self-assignments change nothing, and
// the label's copies copy every member.

#include <string>
#include <utility>

#include "expect.h"
#include "zenv/io/annotation.h"

using zn_test::expect;
using zenv::extend::KeyPoint;
using zenv::extend::Label;
using zenv::extend::LabelRegion;
namespace lg = lumenfold::geometry;

namespace {

// Gives the members that same() compares non-default values, so a member that a copy forgets shows
// up as a difference. 0.5 and 0.25 are exact in binary, which makes == on them reliable.
LabelRegion sample() {
    LabelRegion r;
    r.polygon.outer.push_back(lg::Point2f(1, 2));
    r.polygon.inners.push_back(lg::Ring2f());
    r.angle = 0.5f;
    r.score = 0.25f;
    KeyPoint k;
    k.name = "k";
    k.point_feat.angle = 3.0;
    k.ext_info["a"] = "b";
    r.key_points.push_back(k);
    r.name = "r";
    r.ext_info["x"] = "y";
    return r;
}

// Polygons are compared by their counts and key points by the first one, which is enough for
// sample() with its single key point. The sizes are compared before the empty() test, so index 0
// exists in both when it is read.
bool same(const LabelRegion &a, const LabelRegion &b) {
    return a.polygon.outer.size() == b.polygon.outer.size() && a.polygon.inners.size() == b.polygon.inners.size() &&
           a.angle == b.angle && a.score == b.score && a.key_points.size() == b.key_points.size() &&
           (a.key_points.empty() || (a.key_points[0].name == b.key_points[0].name &&
                                     a.key_points[0].ext_info == b.key_points[0].ext_info &&
                                     a.key_points[0].point_feat.angle == b.key_points[0].point_feat.angle)) &&
           a.name == b.name && a.ext_info == b.ext_info;
}

// Leaves out angle and score, since a move keeps the numbers; main checks those two itself.
bool emptied(const LabelRegion &r) {
    return r.polygon.outer.empty() && r.polygon.inners.empty() && r.key_points.empty() && r.name.empty() &&
           r.ext_info.empty();
}

}  // namespace

int main() {
    const LabelRegion src = sample();
    LabelRegion copy(src);
    expect(same(copy, src), "copy construction copies every member");
    // Changes the copy alone; a shared key point would show the new name in src.
    copy.key_points[0].name = "changed";
    expect(src.key_points[0].name == "k", "copies are deep");

    LabelRegion moved_from = sample();
    LabelRegion moved(std::move(moved_from));
    expect(same(moved, src) && emptied(moved_from) && moved_from.angle == 0.5f && moved_from.score == 0.25f,
           "a move takes the heap members and keeps the numbers");

    LabelRegion target;
    target = src;
    expect(same(target, src), "copy assignment");
    target = target;
    expect(same(target, src), "self-assignment changes nothing");
    LabelRegion source = sample();
    target = std::move(source);
    expect(same(target, src) && emptied(source), "move assignment");
    // alias names target itself, so source and destination are one object. An assignment that
    // cleared its destination first would lose the members here.
    LabelRegion &alias = target;
    target = std::move(alias);
    expect(same(target, src), "self-move changes nothing");

    KeyPoint k;
    k.name = "n";
    k.ext_info["a"] = "b";
    KeyPoint km(std::move(k));
    // Stricter than the standard library, which promises only a valid, unspecified state for a
    // moved-from string.
    expect(km.name == "n" && k.name.empty() && k.ext_info.empty(), "key point move");

    Label l;
    // Checked before anything is assigned, while the values are still those of the constructor.
    expect(l.dataset_type == Label::kUnknown && l.score == 0.0f && l.img_size.width == 0 && l.regions.empty(),
           "label defaults");
    l.regions.push_back(src);
    l.name = "label";
    l.ext_info["k"] = "v";
    Label lc(l);
    expect(lc.regions.size() == 1 && same(lc.regions[0], src) && lc.name == "label" && lc.ext_info == l.ext_info,
           "label copy");
    Label la;
    la = l;
    // The self-assignment follows a real one, so there is a region and a name to lose.
    la = la;
    expect(la.regions.size() == 1 && la.name == "label", "label assignment and self-assignment");
    return zn_test::report();
}
