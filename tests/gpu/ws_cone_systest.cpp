// Widened angles and view-cone containment against the vectors of ws_cone_model.py.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "gpu/widescreen.h"

TEST(WsConeVectors, MatchTheModel) {
    std::ifstream in(WS_CONE_VECTORS_FILE);
    ASSERT_TRUE(in.good());
    std::string line;
    int angles = 0, cones = 0;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        // Stays 0 on a blank line, which then matches neither branch and is skipped uncounted.
        char kind = 0;
        s >> kind;
        if (kind == 'A') {
            int a, m, want;
            s >> a >> m >> want;
            EXPECT_EQ(psx_ws_widen_angle_q12(a, m), want) << line;
            angles++;
        } else if (kind == 'C') {
            // Columns follow the call's argument order, with z before y.
            int x, z, y, f0, f1, f2, cos, margin, want;
            s >> x >> z >> y >> f0 >> f1 >> f2 >> cos >> margin >> want;
            EXPECT_EQ(psx_ws_aspect_cone_contains(x, z, y, f0, f1, f2, cos, margin), want) << line;
            cones++;
        }
    }
    // Without these counts, a file with no A or C lines would pass. The cone count is exact, so
    // adding or dropping a C line means changing 400 too.
    EXPECT_GT(angles, 100);
    EXPECT_EQ(cones, 400);
}
