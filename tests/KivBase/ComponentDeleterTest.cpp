// The owner's deleter of the components a factory makes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KivBase/IComponentFactory.h"

namespace {

// Notes its shutdown and its deletion in a journal owned by the test, which therefore can still be
// read after the object is gone.
class Journalled : public IComponent {
public:
    explicit Journalled(std::vector<std::string>& journal) : m_journal(journal) {}
    ~Journalled() override { m_journal.push_back("deleted"); }
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int OnEvent(const CKIVEvent&) override { return 0; }
    int ReloadConfig() override { return 0; }
    void Shutdown() override { m_journal.push_back("shutdown"); }

private:
    std::vector<std::string>& m_journal;
};

TEST(ComponentDeleter, AnOwnedComponentIsShutDownBeforeItIsDeletedAndASharedOneIsLeftAlone) {
    std::vector<std::string> journal;
    // Resetting the owner has to call Shutdown first, while the object is still whole, and then
    // delete it.
    OwnedComponent(std::make_unique<Journalled>(journal)).reset();
    EXPECT_EQ(journal, (std::vector<std::string>{"shutdown", "deleted"}));
    journal.clear();
    {
        Journalled shared(journal);
        // The deleter of a shared component does nothing. The one entry expected below comes from
        // the local object leaving its block, without a shutdown.
        SharedComponent(shared).reset();
        EXPECT_TRUE(journal.empty());
    }
    EXPECT_EQ(journal, (std::vector<std::string>{"deleted"}));
}

TEST(ComponentDeleter, AComponentHeldByItsOwnTypeIsShutDownBeforeItIsDeleted) {
    std::vector<std::string> journal;
    // Here the pointer keeps the concrete type instead of the interface, and the order must be the
    // same.
    OwnedPtr<Journalled> held = MakeOwned<Journalled>(journal);
    held.reset();
    EXPECT_EQ(journal, (std::vector<std::string>{"shutdown", "deleted"}));
}

}  // namespace
