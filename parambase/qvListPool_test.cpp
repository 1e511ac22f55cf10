/*
 * Exercises qvListPool. Equal lists filled in any order are held once. Each visible difference
 * keeps lists apart. ShareParents makes separate chains point at the same pooled parents, a list
 * with parents is not pooled, and two threads can share and read through one pool. Reference
 * counts are checked to show who holds each list, and Prune empties the pool once only it holds
 * the lists.
 */
#include "parambase/qvListPool.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "parambase/qvBaseParamList.h"

namespace qvx {
namespace {

// A list of three settings at level 1, the way a copy of a server's settings looks.
qvBaseParamList* NewList() {
    // The new list carries one reference, which passes to whoever calls NewList.
    auto* list = new qvBaseParamList;
    list->AddUnsigned(u"MaxConnects", 1, 0);
    list->AddString(u"Banner", u"hello", u"");
    list->AddSigned(u"Offset", -3, 0);
    list->SetLevel(1);
    return list;
}

TEST(qvListPool, EqualListsAreHeldOnceWhateverTheOrderTheyWereFilledIn) {
    qvListPool pool;
    // Share takes over NewList's reference and adds the pool's own.
    qvBaseParamList* first = pool.Share(NewList());
    auto* reordered = new qvBaseParamList;
    reordered->AddSigned(u"Offset", -3, 0);
    reordered->AddString(u"Banner", u"hello", u"");
    reordered->AddUnsigned(u"MaxConnects", 1, 0);
    reordered->SetLevel(1);
    EXPECT_EQ(reordered->SettingsHash(), first->SettingsHash());
    qvBaseParamList* second = pool.Share(reordered);
    EXPECT_EQ(second, first) << "the equal copy was released, the pooled one handed out";
    // reordered's reference was released, and first now has two holder references plus the pool's.
    EXPECT_EQ(first->GetRefCount(), 3) << "the pool and two holders";
    EXPECT_EQ(pool.Size(), 1u);
    second->Release();
    first->Release();
    // Only the pool's reference is left, so Prune releases the list.
    pool.Prune();
    EXPECT_EQ(pool.Size(), 0u) << "a list only the pool holds goes";
}

TEST(qvListPool, AnyDifferenceReadThroughAChainKeepsListsApart) {
    // Each change is one a value or its inheritance test can see.
    const std::function<void(qvBaseParamList&)> changes[] = {
        [](qvBaseParamList& l) { l.SetValue(u"Banner", u"Hello"); },
        [](qvBaseParamList& l) { l.Find(u"Banner")->SetDefault(u"x"); },
        [](qvBaseParamList& l) { l.SetType(u"Banner", QVPARAM_BINARY); },
        [](qvBaseParamList& l) { l.SetAllowEmpty(u"Banner", false); },
        [](qvBaseParamList& l) { l.SetLevel(2); },
        [](qvBaseParamList& l) { l.AddString(u"Extra", u"", u""); },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        qvListPool pool;
        qvBaseParamList* plain = pool.Share(NewList());
        qvBaseParamList* changed = NewList();
        changes[i](*changed);
        EXPECT_FALSE(changed->SameSettings(*plain)) << "change " << i;
        qvBaseParamList* shared = pool.Share(changed);
        // No equal list was pooled, so the changed list joins the pool and comes back as it was.
        EXPECT_EQ(shared, changed) << "change " << i;
        EXPECT_EQ(pool.Size(), 2u) << "change " << i;
        shared->Release();
        // The pool's destructor at the end of each iteration releases its own references.
        plain->Release();
    }
}

TEST(qvListPool, ParentsOfAChainAreReplacedByTheirPooledEquals) {
    qvListPool pool;
    std::unique_ptr<qvBaseParamList, qvReleaser> a(new qvBaseParamList), b(new qvBaseParamList);
    for (qvBaseParamList* item : {a.get(), b.get()}) {
        item->AddParent(NewList());
        auto* group = NewList();
        group->SetLevel(2);
        item->AddParent(group);
        // For b, ShareParents swaps in a's pooled lists and releases b's equal copies.
        pool.ShareParents(*item);
    }
    EXPECT_EQ(pool.Size(), 2u);
    EXPECT_EQ(a->GetParent(0), b->GetParent(0));
    EXPECT_EQ(a->GetParent(1), b->GetParent(1));
    EXPECT_NE(a->GetParent(0), a->GetParent(1));
    pool.ShareParents(*a);  // sharing again changes nothing
    // The references are the pool's, a's chain's and b's chain's.
    EXPECT_EQ(a->GetParent(0)->GetRefCount(), 3);

    // A list with parents of its own is not pooled.
    std::unique_ptr<qvBaseParamList, qvReleaser> nested(NewList());
    nested->AddParent(NewList());
    qvBaseParamList* raw = nested.release();
    // Share takes no reference here, so the Release below removes the list.
    EXPECT_EQ(pool.Share(raw), raw);
    raw->Release();

    a.reset();
    b.reset();
    pool.Prune();
    // With both chains released, only the pool holds the parents, and Prune removes them.
    EXPECT_EQ(pool.Size(), 0u);
}

// Two threads share their chains' copies through one pool and read inherited values through
// them while the other adds and releases its own.
TEST(qvListPool, TwoThreadsShareAndReadTheSameCopies) {
    qvListPool pool;
    // Each thread counts into its own integer, so the counters are not shared.
    auto work = [&pool](int* failures) {
        for (int round = 0; round < 50; ++round) {
            std::vector<std::unique_ptr<qvBaseParamList, qvReleaser>> items;
            for (int i = 0; i < 4; ++i) {
                items.emplace_back(new qvBaseParamList);
                items.back()->AddString(u"Banner", u"", u"");
                // An empty Banner that may not be empty is read from the parent, whose value is
                // "hello".
                items.back()->SetAllowEmpty(u"Banner", false);  // empty: inherited
                items.back()->AddParent(NewList());
                pool.ShareParents(*items.back());
            }
            for (auto& item : items)
                if (item->GetInherited(u"Banner", {}, nullptr) != u"hello") ++*failures;
            // All the items of a round should point at the same pooled parent.
            if (items.front()->GetParent(0) != items.back()->GetParent(0)) ++*failures;
        }
    };
    int first = 0;
    int second = 0;
    std::thread a(work, &first);
    std::thread b(work, &second);
    a.join();
    b.join();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    pool.Prune();
    EXPECT_EQ(pool.Size(), 0u);
}

}  // namespace
}  // namespace qvx
