/* Pairs of points and of angles. Declared before the segment types, which
   derive from the point pairs, so that their base-part casts exist. */
%template(Point2fPair) std::pair<lumenfold::geometry::Point2f, lumenfold::geometry::Point2f>;
%template(Point2iPair) std::pair<lumenfold::geometry::Point2i, lumenfold::geometry::Point2i>;
%template(RadianPair) std::pair<lumenfold::geometry::Radian, lumenfold::geometry::Radian>;
