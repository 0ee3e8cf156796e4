#include "core/record_store.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

template <size_t Bytes, size_t Align>
struct alignas(Align) Blob {
    std::array<unsigned char, Bytes> bytes;
};

bool aligned(const void* p, size_t align) { return reinterpret_cast<uintptr_t>(p) % align == 0; }

// Records that note their destruction in a shared log.
struct Noted {
    std::vector<int>* log;
    int id;
    std::string name = "a name long enough to live on the heap, not in the string";
    Noted(std::vector<int>* l, int i) : log(l), id(i) {}
    ~Noted() { log->push_back(id); }
};

struct Refuses {
    explicit Refuses(std::vector<int>* log) {
        log->push_back(-1);
        throw std::runtime_error("no");
    }
    ~Refuses() { ADD_FAILURE() << "destroyed a record that was never built"; }
};

TEST(Record_Store, AnEmptyStoreHoldsNothing) {
    Record_Store store;
    EXPECT_EQ(store.size(), 0u);
    EXPECT_EQ(store.bytes_held(), 0u);
    EXPECT_EQ(store.bytes_used(), 0u);
}

// Records of mixed sizes and alignments, each aligned, none overlapping
// another, each keeping what was written into it while thousands follow.
TEST(Record_Store, RecordsAlignedApartAndStable) {
    Record_Store store;
    struct Placed {
        unsigned char* at;
        size_t bytes;
        unsigned char fill;
    };
    std::vector<Placed> placed;
    auto put = [&](auto* record, size_t align) {
        auto* at = reinterpret_cast<unsigned char*>(record);
        EXPECT_TRUE(aligned(at, align)) << "record " << placed.size();
        unsigned char fill = static_cast<unsigned char>(placed.size() * 37 + 1);
        std::memset(at, fill, sizeof(*record));
        placed.push_back({at, sizeof(*record), fill});
    };
    for (int i = 0; i < 20000; i++) {
        switch (i % 6) {
            case 0:
                put(store.make<char>('x'), 1);
                break;
            case 1:
                put(store.make<double>(1.0), alignof(double));
                break;
            case 2:
                put((store.make<Blob<24, 8>>()), 8);
                break;
            case 3:
                put((store.make<Blob<3, 1>>()), 1);
                break;
            case 4:
                put((store.make<Blob<64, 64>>()), 64);
                break;
            default:
                put((store.make<Blob<1000, 16>>()), 16);
                break;
        }
    }
    // A record bigger than an ordinary block, and one aligned beyond what
    // the allocator promises.
    put((store.make<Blob<3 * Record_Store::BLOCK_BYTES, 8>>()), 8);
    put((store.make<Blob<512, 4096>>()), 4096);
    for (int i = 0; i < 1000; i++) put(store.make<double>(2.0), alignof(double));

    for (size_t i = 0; i < placed.size(); i++) {
        const Placed& p = placed[i];
        bool kept = true;
        for (size_t b = 0; b < p.bytes; b++) kept = kept && p.at[b] == p.fill;
        EXPECT_TRUE(kept) << "record " << i << " was overwritten";
    }
    std::vector<Placed> sorted = placed;
    std::sort(sorted.begin(), sorted.end(),
              [](const Placed& a, const Placed& b) { return a.at < b.at; });
    for (size_t i = 1; i < sorted.size(); i++)
        EXPECT_LE(sorted[i - 1].at + sorted[i - 1].bytes, sorted[i].at);
    EXPECT_EQ(store.size(), placed.size());
}

// What the store holds is what its records take, padding and the free tail
// of its newest block aside: no allocation per record.
TEST(Record_Store, BytesHeldFollowTheRecords) {
    struct Case {
        size_t record_bytes;
        size_t count;
    };
    for (Case c : {Case{8, 1}, Case{8, 100000}, Case{248, 40000}, Case{120, 3}, Case{4000, 600}}) {
        Record_Store store;
        for (size_t i = 0; i < c.count; i++) {
            if (c.record_bytes == 8)
                store.make<Blob<8, 8>>();
            else if (c.record_bytes == 120)
                store.make<Blob<120, 8>>();
            else if (c.record_bytes == 248)
                store.make<Blob<248, 8>>();
            else
                store.make<Blob<4000, 8>>();
        }
        const size_t records = c.record_bytes * c.count;
        SCOPED_TRACE(testing::Message() << c.count << " records of " << c.record_bytes);
        EXPECT_EQ(store.size(), c.count);
        // Sizes of 8 need no padding.
        EXPECT_EQ(store.bytes_used(), records + c.count * Record_Store::GUARD_BYTES);
        EXPECT_GE(store.bytes_held(), store.bytes_used());
        // Each block loses at most a record's worth at its end, and the
        // newest block may be mostly free.
        const size_t blocks = 12 + store.bytes_used() / Record_Store::BLOCK_BYTES;
        EXPECT_LE(store.bytes_held(),
                  store.bytes_used() + blocks * (c.record_bytes + 64) + Record_Store::BLOCK_BYTES);
        EXPECT_GE(store.bytes_held(), Record_Store::FIRST_BLOCK_BYTES);
    }
}

TEST(Record_Store, ALargeRecordLeavesTheCurrentBlockInUse) {
    Record_Store store;
    double* before = store.make<double>(1.0);
    const size_t held = store.bytes_held();
    auto* big = store.make<Blob<Record_Store::BLOCK_BYTES, 8>>();
    EXPECT_GE(store.bytes_held(), held + sizeof(*big));
    EXPECT_LE(store.bytes_held(), held + sizeof(*big) + Record_Store::GUARD_BYTES + 64);
    const size_t with_big = store.bytes_held();
    double* after = store.make<double>(2.0);
    EXPECT_EQ(store.bytes_held(), with_big);  // into the first block, after the first double
    EXPECT_EQ(reinterpret_cast<char*>(after),
              reinterpret_cast<char*>(before + 1) + Record_Store::GUARD_BYTES);
    EXPECT_EQ(*before, 1.0);
    EXPECT_EQ(*after, 2.0);
}

// Going back to a mark forgets the records made since: the counts are those
// at the mark and the next record takes the first one's room (the start of
// the block begun since, if one was). It is refused, with nothing forgotten,
// when a record since has a destructor or a block of its own, or blocks
// were begun twice since.
TEST(Record_Store, RewindForgetsTheRecordsSinceTheMark) {
    struct Case {
        const char* name;
        int records_since;    // plain records of 120 bytes made after the mark
        bool with_cleanup;    // and then one with a destructor
        bool with_own_block;  // or one large enough for a block of its own
        bool rewinds;
        bool in_new_block = false;  // the next record starts the block begun since
    };
    for (const Case& c :
         {Case{"Nothing", 0, false, false, true}, Case{"TwoPlain", 2, false, false, true},
          Case{"ADestructor", 1, true, false, false}, Case{"ABlockOfItsOwn", 1, false, true, false},
          Case{"ANewBlock", 40, false, false, true, true},
          Case{"TwoNewBlocks", 120, false, false, false}}) {
        SCOPED_TRACE(c.name);
        std::vector<int> log;
        Record_Store store;
        double* before = store.make<double>(1.0);
        const Record_Store::Mark mark = store.mark();
        const size_t used = store.bytes_used(), held = store.bytes_held(), size = store.size();
        void* first = nullptr;
        for (int i = 0; i < c.records_since; ++i) {
            void* r = store.make<Blob<120, 8>>();
            if (first == nullptr) first = r;
        }
        if (c.with_cleanup) store.make<Noted>(&log, 1);
        if (c.with_own_block) store.make<Blob<Record_Store::BLOCK_BYTES, 8>>();
        const size_t used_since = store.bytes_used(), size_since = store.size(),
                     held_since = store.bytes_held();
        EXPECT_EQ(store.rewind(mark), c.rewinds);
        if (c.rewinds) {
            EXPECT_EQ(store.bytes_used(), used);
            EXPECT_EQ(store.size(), size);
            EXPECT_EQ(store.bytes_held(), held_since);
            EXPECT_EQ(held_since > held, c.in_new_block);
            void* again = store.make<Blob<120, 8>>();
            if (c.in_new_block) {
                EXPECT_NE(again, first);
                EXPECT_EQ(store.bytes_held(), held_since);
            } else if (first != nullptr) {
                EXPECT_EQ(again, first);
            }
        } else {
            EXPECT_EQ(store.bytes_used(), used_since);
            EXPECT_EQ(store.size(), size_since);
        }
        EXPECT_EQ(*before, 1.0);
    }
}

// Destructors run once each when the store goes, the latest record first;
// a record whose constructor threw is not destroyed, and the store goes on.
TEST(Record_Store, DestructorsRunLatestFirst) {
    std::vector<int> log;
    {
        Record_Store store;
        store.make<Noted>(&log, 1);
        store.make<double>(0.5);
        store.make<Noted>(&log, 2);
        EXPECT_THROW(store.make<Refuses>(&log), std::runtime_error);
        Noted* three = store.make<Noted>(&log, 3);
        store.make<Blob<2 * Record_Store::BLOCK_BYTES, 8>>();
        store.make<Noted>(&log, 4);
        EXPECT_EQ(three->id, 3);
        EXPECT_EQ(store.size(), 6u);
        EXPECT_EQ(log, std::vector<int>{-1});
    }
    EXPECT_EQ(log, (std::vector<int>{-1, 4, 3, 2, 1}));
}

// Under AddressSanitizer a write just past a record is caught, as past a
// separate allocation.
TEST(Record_StoreDeathTest, AWritePastARecordIsCaughtUnderTheSanitizer) {
    if (Record_Store::GUARD_BYTES == 0) GTEST_SKIP() << "no sanitizer in this build";
    Record_Store store;
    auto* record = store.make<Blob<24, 8>>();
    store.make<Blob<24, 8>>();
    volatile unsigned char* past = record->bytes.data() + sizeof(*record);
    EXPECT_DEATH(*past = 1, "");
}

TEST(Record_Store, AMovedStoreKeepsItsRecords) {
    std::vector<int> log;
    Record_Store* kept = nullptr;
    {
        Record_Store first;
        Noted* record = first.make<Noted>(&log, 7);
        const size_t held = first.bytes_held();
        Record_Store second(std::move(first));
        EXPECT_EQ(first.bytes_held(), 0u);
        EXPECT_EQ(second.bytes_held(), held);
        Record_Store third;
        third.make<Noted>(&log, 8);
        third = std::move(second);  // third's own record goes now
        EXPECT_EQ(log, std::vector<int>{8});
        EXPECT_EQ(record->id, 7);
        EXPECT_EQ(third.size(), 1u);
        kept = &third;
        kept->make<Noted>(&log, 9);
    }
    EXPECT_EQ(log, (std::vector<int>{8, 9, 7}));
}

}  // namespace
