#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <new>
#include <type_traits>

#include "talvo/foundation.h"
#include "tests/foundation/nq/describe.h"

namespace talvo::test {
namespace {

static_assert(!std::is_base_of_v<std::exception, ChainedException>);

template <typename Exception>
Exception causedBy(Exception exception, const ChainedException& cause) {
  exception.attachChain(cause);
  return exception;
}

// A host's class that can be cloned a given number of times.
class Scarce : public ChainedException {
 public:
  explicit Scarce(int& clonesLeft) : clonesLeft_(clonesLeft) {}

  ChainedException* clone() const override {
    if (clonesLeft_-- <= 0) throw std::bad_alloc();
    return new Scarce(*this);
  }

 private:
  int& clonesLeft_;
};

TEST(Ensure, ThrowsOnlyWhenTheConditionFails) {
  EXPECT_EQ(thrownBy([] { ensure(true, 7, "f", 12); }), "nothing");
  EXPECT_EQ(thrownBy([] { ensure(true, 1, 2, "f", 12); }), "nothing");
  EXPECT_EQ(thrownBy([] { ensure(false, 7, "f", 12); }), "Simple 0x7 f:12");
  EXPECT_EQ(thrownBy([] { ensure(false, 1, 2, "f", 12); }), "Simple 0x2 f:12 < Simple 0x1 f:12");
  EXPECT_EQ(thrownBy([] { ensure(false, 3, 3, "f", 12); }), "Simple 0x3 f:12");
  EXPECT_THROW(ensure(false, 7, "f", 12), ChainedException);
}

TEST(Chain, DropsMutualDuplicatesWhereverTheyStand) {
  const auto cause = causedBy(SimpleException(1, "a", 1),
                              causedBy(SimpleException(2, "b", 2), SimpleException(3, "c", 3)));
  EXPECT_EQ(thrownBy([&] { throwWithChain(1, "n", 0, cause); }),
            "Simple 0x1 n:0 < Simple 0x2 b:2 < Simple 0x3 c:3");
  EXPECT_EQ(thrownBy([&] { throwWithChain(2, "n", 0, cause); }),
            "Simple 0x2 n:0 < Simple 0x1 a:1 < Simple 0x3 c:3");
  EXPECT_EQ(thrownBy([&] { throwWithChain(3, "n", 0, cause); }),
            "Simple 0x3 n:0 < Simple 0x1 a:1 < Simple 0x2 b:2");
  EXPECT_EQ(chainOf(cause), "Simple 0x1 a:1 < Simple 0x2 b:2 < Simple 0x3 c:3");

  const auto twice = causedBy(CErr("a", 1), causedBy(CErr("a", 1), PlatformException(1, "p", 2)));
  EXPECT_EQ(chainOf(causedBy(SimpleException(1, "n", 0), twice)),
            "Simple 0x1 n:0 < CErr a:1 < CErr a:1 < Platform 0x1 p:2");
  const auto mixed = causedBy(SimpleException(1, "s", 1), PlatformException(1, "p", 2));
  EXPECT_EQ(chainOf(causedBy(PlatformException(1, "n", 0), mixed)),
            "Platform 0x1 n:0 < Simple 0x1 s:1");
}

TEST(Chain, DropsEveryDuplicate) {
  // Unlike the library's classes, it lets its own duplicates stand behind it.
  struct Lenient : SimpleException {
    using SimpleException::SimpleException;
    bool isDuplicateOf(const ChainedException&) const override { return false; }
  };
  const auto cause = causedBy(Lenient(1, "a", 1),
                              causedBy(SimpleException(2, "b", 2), SimpleException(1, "c", 3)));
  ASSERT_EQ(chainOf(cause), "Simple 0x1 a:1 < Simple 0x2 b:2 < Simple 0x1 c:3");
  EXPECT_EQ(thrownBy([&] { throwWithChain(1, "n", 0, cause); }), "Simple 0x1 n:0 < Simple 0x2 b:2");
}

TEST(Chain, TakesItsNewCauseFromItself) {
  auto head = causedBy(CErr("a", 1), causedBy(CErr("b", 2), CErr("c", 3)));
  head.attachChain(head.getRootCause());
  EXPECT_EQ(chainOf(head), "CErr a:1 < CErr c:3");
  head.attachChain(head);
  EXPECT_EQ(chainOf(head), "CErr a:1 < CErr a:1 < CErr c:3");
}

TEST(Chain, EndsInTheSharedInstanceWhereACopyFails) {
  int clonesLeft = 100;
  const auto whole =
      causedBy(CErr("a", 1), causedBy(CErr("b", 2), causedBy(Scarce(clonesLeft), CErr("c", 3))));
  clonesLeft = 0;
  for (int round = 0; round < 2; ++round) {
    const CErr cut = whole;
    EXPECT_EQ(chainOf(CErr(cut)), "CErr a:1 < CErr b:2 < ChainingFailure");
  }
  EXPECT_EQ(chainOf(whole), "CErr a:1 < CErr b:2 < other < CErr c:3");

  ChainingFailure& instance = ChainingFailure::getInstance();
  instance.attachChain(whole);
  EXPECT_EQ(chainOf(instance), "ChainingFailure");
  EXPECT_TRUE(instance.isDuplicateOf(instance));
  EXPECT_FALSE(instance.isDuplicateOf(whole));
}

TEST(Chain, SwallowsWhatTheDestructorOfACauseThrows) {
  struct Touchy : ChainedException {
    explicit Touchy(bool armed) : armed(armed) {}
    ~Touchy() noexcept(false) override { ensure(!armed, 1, "f", 1); }
    ChainedException* clone() const override { return new Touchy(true); }
    bool armed;
  };
  EXPECT_NO_THROW(CErr("a", 1).attachChain(Touchy(false)));
}

TEST(Chain, IsWalkedFromTheNewestToTheRoot) {
  const CErr lone("a", 1);
  EXPECT_EQ(&lone.getRootCause(), &lone);

  const auto head = causedBy(CErr("b", 2), lone);
  auto link = head.beginChain();
  EXPECT_EQ(&*link++, &head);
  EXPECT_EQ(link.operator->(), &head.getRootCause());
  EXPECT_TRUE(++link == head.endChain());
  EXPECT_TRUE(++link == head.endChain());
}

TEST(ChainDeathTest, ReadingPastTheEndIsAFailedAssertion) {
  EXPECT_EXIT(*CErr("a", 1).endChain(), testing::KilledBySignal(SIGABRT),
              "NQ_Assert:46: nq_assert: Assertion .false. failed");
}

// Ends the process, with 0 when the instance still works after the library's statics have gone.
void cloneTheInstanceAtExit() {
  std::atexit([] {
    const ChainedException& instance = ChainingFailure::getInstance();
    std::_Exit(instance.safeClone() == &instance ? 0 : 1);
  });
  ChainingFailure::getInstance();
  std::exit(2);
}

TEST(ChainDeathTest, TheSharedInstanceServesStaticDestructors) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(cloneTheInstanceAtExit(), testing::ExitedWithCode(0), "");
}

template <typename Known>
struct Specialist : BaseVisitor, Visitor<Known> {
  void visit(Known&) override { calls += 'v'; }
  void visitUnknown() override { calls += '-'; }
  std::string calls;
};

// What a visitor of one class hears from one exception of each class, and then from the same ones
// read-only.
template <typename Known>
std::string visitsOf() {
  int clonesLeft = 0;
  Scarce plain(clonesLeft);
  CErr placed("a", 1);
  SimpleException simple(1, "a", 1);
  PlatformException platform(1, "a", 1);
  ChainedException* const all[] = {&plain, &placed, &simple, &platform,
                                   &ChainingFailure::getInstance()};
  Specialist<Known> visitor;
  for (ChainedException* exception : all) exception->accept(visitor);
  visitor.calls += ' ';
  for (const ChainedException* exception : all) exception->accept(visitor);
  return visitor.calls;
}

TEST(Visiting, DispatchesOnTheExactClassAndConstness) {
  EXPECT_EQ(visitsOf<ChainedException>(), "v---- -----");
  EXPECT_EQ(visitsOf<CErr>(), "-v--- -----");
  EXPECT_EQ(visitsOf<SimpleException>(), "--v-- -----");
  EXPECT_EQ(visitsOf<PlatformException>(), "---v- -----");
  EXPECT_EQ(visitsOf<ChainingFailure>(), "----v -----");
  EXPECT_EQ(visitsOf<const ChainedException>(), "----- v----");
  EXPECT_EQ(visitsOf<const CErr>(), "----- -v---");
  EXPECT_EQ(visitsOf<const SimpleException>(), "----- --v--");
  EXPECT_EQ(visitsOf<const PlatformException>(), "----- ---v-");
  EXPECT_EQ(visitsOf<const ChainingFailure>(), "----- ----v");
}

}  // namespace
}  // namespace talvo::test
