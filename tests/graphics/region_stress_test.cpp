// Regions are built on several threads at once; their nodes come from the
// one pool under its mutex. Run under ThreadSanitizer as well.
#include "Utilities/Graphics/RgnLight.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

using namespace KZ;

namespace
{
TEST (RegionStressTest, ThreadsShareTheNodePool)
{
    constexpr int kThreads = 6;
    std::atomic<int> wrongAreas { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back ([t, &wrongAreas] {
            std::mt19937 random (static_cast<unsigned> (t));
            for (int round = 0; round < 400; ++round)
            {
                RgnLight region;
                // Enough rectangles that together the threads overflow the pool.
                for (int i = 0; i < 120; ++i)
                {
                    const int x = static_cast<int> (random() % 200) * 3, y = static_cast<int> (random() % 200) * 3;
                    region.AddRect (RgnRect (x, y, x + 2, y + 2)); // never overlapping
                }
                long area = 0;
                for (const RgnNode* n = region.GetFirst(); n != nullptr; n = n->next)
                    area += long (n->rect.right - n->rect.left) * (n->rect.bottom - n->rect.top);
                if (area != long (region.GetCount()) * 4)
                    ++wrongAreas;
                region.Optimize();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ (0, wrongAreas.load());
    // Every pool node came back.
    EXPECT_EQ (RgnLight::GetPoolCapacity(), RgnLight::GetPoolFreeCount());
}
} // namespace
