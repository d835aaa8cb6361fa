// The forwarding call against a fake target that scripts its answers and
// records what it is asked: one name resolution and one invocation per member
// call, the right name, flags and value, and the failure mapping.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "legacy_forward.h"
#include "quorel_objects.h"

using namespace qauto;
using namespace quorel;

namespace {

// An interface type whose iid() is IID_IDispatch, so that ObjectBase can build the fake as a plain
// dispatch object.
class IFake : public IDispatchObj {
 public:
  static const Guid& iid() { return IID_IDispatch; }
};

// Records every name resolution and every invocation, and answers with the scripted statuses,
// result and exception report.
class FakeTarget final : public ObjectBase<IFake> {
 public:
  struct Call {
    // Filled from the last resolved name when the invocation is recorded; empty if none was
    // resolved.
    std::string name;    // set by a resolution
    uint16_t flags = 0;  // set by an invocation
    std::vector<Variant> args;
  };
  std::vector<std::string> resolved;
  std::vector<Call> invoked;

  HRESULT resolveStatus = S_OK;
  HRESULT invokeStatus = S_OK;
  ExcepInfo report;
  Variant result;

  // The name is recorded and given a distinct dispid (1, 2, …) even when resolveStatus is a
  // failure, so tests can see what was asked.
  HRESULT getIDsOfNames(std::string_view name, int32_t& dispid) override {
    resolved.emplace_back(name);
    dispid = static_cast<int32_t>(resolved.size());
    return resolveStatus;
  }
  HRESULT invoke(int32_t, uint16_t flags, std::span<Variant> args, Variant* out, ExcepInfo* excep) override {
    // The arguments are copied out of the span so they can be checked after the call returns.
    invoked.push_back({resolved.empty() ? "" : resolved.back(), flags, {args.begin(), args.end()}});
    // The report is copied only for DISP_E_EXCEPTION, and the result only on success, which
    // mirrors what a caller may read.
    if (invokeStatus == DISP_E_EXCEPTION && excep) *excep = report;
    if (succeeded(invokeStatus) && out) *out = result;
    return invokeStatus;
  }
  // S_FALSE: the fake offers no error information of its own, so anything taken later comes from
  // the legacy side.
  HRESULT supportsErrorInfo(const Guid&) override { return S_FALSE; }
};

Ref<FakeTarget> fake() { return Ref<FakeTarget>(new FakeTarget); }

// A linear search by name; a missing row throws, so a renamed row fails the test loudly instead of
// checking the wrong member.
const LegacyMember& row(std::span<const LegacyMember> rows, std::string_view name) {
  for (const auto& m : rows)
    if (name == m.name) return m;
  throw std::logic_error("no row " + std::string(name));
}

// A value of the member's type, as a client would send it.
Variant sample(VarType vt) {
  if (vt == VT_BSTR) return Variant(Bstr("Grüße \"quoted\" %s"));
  if (vt == VT_BOOL) return Variant::fromBool(VARIANT_TRUE);
  return Variant(int32_t{7});
}

// Pairs an interface's label with its member table and the class descriptor that the forward calls
// take.
struct Iface {
  const char* label;
  std::span<const LegacyMember> (*rows)();
  const LegacyClass* cls;
};
const Iface kIfaces[] = {{"IJunctor", &junctorMembers, &kJunctorClass},
                         {"IPartiva", &partivaMembers, &kPartivaClass}};

}  // namespace

// Every row: a get resolves its forwarded get name and invokes it as a
// property get; a put resolves the put name and sends one value; the method
// sends its two texts in order. Nothing is cached between calls.
TEST(LegacyForward, EveryRowSendsOneResolutionAndOneInvocation) {
  // Every row of both interfaces runs against a fresh fake, so the recorded calls belong to that
  // row alone.
  for (const auto& iface : kIfaces) {
    for (const auto& m : iface.rows()) {
      SCOPED_TRACE(std::string(iface.label) + "." + m.name);
      auto t = fake();
      if (m.access & ACCESS_METHOD) {
        t->result = Variant(int32_t{-203});
        int32_t ret = 0;
        // The method's two texts must arrive in order, resolved under getName, with the target's
        // -203 passed back through ret.
        ASSERT_EQ(forwardMethod(t.get(), *iface.cls, m, "a.pdf+b.pdf", "out.pdf", ret), S_OK);
        EXPECT_EQ(ret, -203);
        ASSERT_EQ(t->invoked.size(), 1u);
        EXPECT_EQ(t->invoked[0].flags, DISPATCH_METHOD);
        ASSERT_EQ(t->invoked[0].args.size(), 2u);
        EXPECT_EQ(t->invoked[0].args[0].bstr(), "a.pdf+b.pdf");
        EXPECT_EQ(t->invoked[0].args[1].bstr(), "out.pdf");
        EXPECT_EQ(t->resolved, std::vector<std::string>{m.getName});
        continue;
      }
      const bool textInt = m.conversion == Conversion::TextIntStrict || m.conversion == Conversion::TextIntZero;
      // Members converted from text get "3" so the get must turn it into the member's integer
      // type; others get a sample of their own type.
      t->result = textInt ? Variant(Bstr("3")) : sample(m.type);
      Variant got;
      ASSERT_EQ(forwardGet(t.get(), *iface.cls, m, got), S_OK);
      // The second get must resolve and invoke again, which proves nothing is cached between
      // calls.
      ASSERT_EQ(forwardGet(t.get(), *iface.cls, m, got), S_OK);
      EXPECT_EQ(t->resolved, (std::vector<std::string>{m.getName, m.getName}));
      ASSERT_EQ(t->invoked.size(), 2u);
      EXPECT_EQ(t->invoked[0].flags, DISPATCH_METHOD | DISPATCH_PROPERTYGET);
      EXPECT_TRUE(t->invoked[0].args.empty());
      EXPECT_EQ(got.vt(), m.type);
      if (!(m.access & ACCESS_PUT)) continue;

      // The put uses a fresh fake so its recorded calls hold only the put name.
      auto p = fake();
      ASSERT_EQ(forwardPut(p.get(), *iface.cls, m, sample(m.type)), S_OK);
      EXPECT_EQ(p->resolved, std::vector<std::string>{m.putName});
      ASSERT_EQ(p->invoked.size(), 1u);
      EXPECT_EQ(p->invoked[0].flags, DISPATCH_PROPERTYPUT);
      ASSERT_EQ(p->invoked[0].args.size(), 1u);
      const Variant& sent = p->invoked[0].args[0];
      if (textInt) {
        EXPECT_EQ(sent.bstr(), "7");
      } else if (m.conversion == Conversion::Negate) {
        EXPECT_EQ(sent.boolVal(), VARIANT_FALSE);
      } else {
        EXPECT_EQ(sent.vt(), m.type);
      }
    }
  }
}

// The get and put names of a member may differ only in case, and each must be sent exactly as
// written in its row.
TEST(LegacyForward, NamesThatDifferInCaseFromTheSplitObject) {
  auto rows = partivaMembers();
  EXPECT_STREQ(row(rows, "SplitByBookmarks").getName, "SplitByBookmarks");
  EXPECT_STREQ(row(rows, "BkLevel").putName, "BkLevel");
  EXPECT_STREQ(row(rows, "NameByBk").getName, "nameByBk");
  EXPECT_STREQ(row(rows, "NameByBk").putName, "NameByBk");
  EXPECT_STREQ(row(rows, "PDFUserPassword").getName, "PDFUserPassword");
  EXPECT_STREQ(row(rows, "PDFUserPassword").putName, "PDFuserPassword");
}

// Integer members held as text by the target, and the puts the old merge
// interface drops.
TEST(LegacyForward, Conversions) {
  auto junctor = junctorMembers();
  auto partiva = partivaMembers();
  {
    auto t = fake();
    // The merge interface's layout is held as text by the target, so -3 is sent as "-3".
    ASSERT_EQ(forwardPut(t.get(), kJunctorClass, row(junctor, "PageLayout"), Variant(int32_t{-3})), S_OK);
    EXPECT_EQ(t->invoked.at(0).args.at(0).bstr(), "-3");
  }
  for (const char* name : {"OpenMagnification", "OpenAtPage"}) {
    SCOPED_TRACE(name);
    auto t = fake();
    // Only these values are dropped on the merge interface: -1 for OpenMagnification and 0 for
    // OpenAtPage. A dropped put returns S_OK without any resolution or invocation.
    const int32_t dropped = std::string(name) == "OpenAtPage" ? 0 : -1;
    EXPECT_EQ(forwardPut(t.get(), kJunctorClass, row(junctor, name), Variant(dropped)), S_OK);
    EXPECT_TRUE(t->resolved.empty());
    EXPECT_TRUE(t->invoked.empty());
    auto s = fake();  // the split interface forwards every value
    EXPECT_EQ(forwardPut(s.get(), kPartivaClass, row(partiva, name), Variant(dropped)), S_OK);
    EXPECT_EQ(s->invoked.at(0).args.at(0).i4(), dropped);
  }
  {
    auto t = fake();
    EXPECT_EQ(forwardPut(t.get(), kPartivaClass, row(partiva, "BkLevel"), Variant(int32_t{-1})), S_OK);
    EXPECT_EQ(t->invoked.at(0).args.at(0).i4(), -1);
  }
  // Negated members: 1 counts as true, so the target gets false; 0 gives true.
  for (auto [put, sent] : {std::pair{VariantBool{1}, VARIANT_FALSE}, std::pair{VariantBool{0}, VARIANT_TRUE},
                           std::pair{VARIANT_TRUE, VARIANT_FALSE}}) {
    auto t = fake();
    ASSERT_EQ(forwardPut(t.get(), kJunctorClass, row(junctor, "noPageBookmarks"), Variant::fromBool(put)), S_OK);
    EXPECT_EQ(t->invoked.at(0).args.at(0).boolVal(), sent);
  }
  {
    auto t = fake();
    t->result = Variant(false);
    Variant got;
    ASSERT_EQ(forwardGet(t.get(), kJunctorClass, row(junctor, "noNewBookmarks"), got), S_OK);
    // A negated get turns the target's false into true.
    EXPECT_EQ(got.boolVal(), VARIANT_TRUE);
  }
}

TEST(LegacyForward, IntegerTextReading) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  };
  // Leading blanks and a single sign are accepted; trailing blanks, hex, a lone or doubled sign,
  // empty text and values past the int32 range are refused. Both int32 limits are accepted.
  const Case cases[] = {{" 12", 12},      {"-7", -7},        {"+3", 3},          {"", std::nullopt},
                        {"singlepage", std::nullopt},          {"12 ", std::nullopt},
                        {"0x1F", std::nullopt},                {"2147483648", std::nullopt},
                        {"-2147483648", INT32_MIN},            {"2147483647", INT32_MAX},
                        {"-", std::nullopt},                   {"+-1", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t v = 99;
    EXPECT_EQ(parseLegacyInteger(c.text, v), c.value.has_value());
    if (c.value) {
      EXPECT_EQ(v, *c.value);
    }
    // Through the two interfaces: the merge interface's layout fails, the
    // others read 0.
    for (const auto& [cls, rows, name, strict] :
         {std::tuple{&kJunctorClass, junctorMembers(), "PageLayout", true},
          std::tuple{&kJunctorClass, junctorMembers(), "PageMode", false},
          std::tuple{&kPartivaClass, partivaMembers(), "PageLayout", false},
          std::tuple{&kPartivaClass, partivaMembers(), "PageMode", false}}) {
      auto t = fake();
      t->result = Variant(Bstr(c.text));
      int32_t got = 55;
      // The output starts at 55 so a strict failure can be seen to leave it untouched.
      const HRESULT hr = forwardGetInt(t.get(), *cls, row(rows, name), &got);
      if (c.value) {
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(got, *c.value);
      } else if (strict) {
        // Only the merge interface's PageLayout is strict: it fails with E_UNEXPECTED and quotes
        // the text in its error. The other three read unreadable text as 0 with S_OK.
        EXPECT_EQ(hr, E_UNEXPECTED);
        EXPECT_EQ(got, 55);
        ErrorInfo info;
        ASSERT_TRUE(takeErrorInfo(info));
        EXPECT_EQ(info.description, "'" + std::string(c.text) + "' is not a valid integer value");
      } else {
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(got, 0);
      }
    }
  }
}

// What a failing target becomes: the status and the error information of the
// legacy object, never of the target.
TEST(LegacyForward, FailureMapping) {
  struct Case {
    const char* label;
    HRESULT resolveStatus;
    HRESULT invokeStatus;
    HRESULT reportCode;
    const char* reportText;
    HRESULT expected;
    const char* description;
  };
  // A target exception's own failure code is kept, and its text loses trailing dots, blanks, CR
  // and LF, so "..." becomes empty. Codes 0 and 1, which are not failures, and an unknown name
  // become E_UNEXPECTED. A status with no text becomes "OLE error " followed by eight uppercase
  // hex digits. Any other failed resolution becomes DISP_E_MEMBERNOTFOUND.
  const Case cases[] = {
      {"unknown name", DISP_E_UNKNOWNNAME, S_OK, 0, "", E_UNEXPECTED,
       "Method 'documentTitle' not supported by automation object"},
      {"exception with a failure code", S_OK, DISP_E_EXCEPTION, static_cast<HRESULT>(0x80041234u),
       "Bad thing. \r\n", static_cast<HRESULT>(0x80041234u), "Bad thing"},
      {"exception with code 0", S_OK, DISP_E_EXCEPTION, 0, "Bad thing.", E_UNEXPECTED, "Bad thing"},
      {"exception with code 1", S_OK, DISP_E_EXCEPTION, 1, "Bad thing", E_UNEXPECTED, "Bad thing"},
      {"description of dots only", S_OK, DISP_E_EXCEPTION, static_cast<HRESULT>(0x80041234u), "...",
       static_cast<HRESULT>(0x80041234u), ""},
      {"type mismatch from invoke", S_OK, DISP_E_TYPEMISMATCH, 0, "", DISP_E_TYPEMISMATCH, "Type mismatch"},
      {"status without a text", S_OK, static_cast<HRESULT>(0x8004ABCDu), 0, "",
       static_cast<HRESULT>(0x8004ABCDu), "OLE error 8004ABCD"},
      {"failing resolution", static_cast<HRESULT>(0x80020003u), S_OK, 0, "", DISP_E_MEMBERNOTFOUND,
       "Member not found"},
  };
  const auto& title = row(junctorMembers(), "DocumentTitle");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto t = fake();
    t->resolveStatus = c.resolveStatus;
    t->invokeStatus = c.invokeStatus;
    // The report's source is the target's; the checks below expect the legacy object's source,
    // interface id and interface name instead.
    t->report = ExcepInfo{c.reportText, "Junctor.Quorel", c.reportCode};
    // Starts non-empty to show that a failing text get clears the output.
    Bstr text = "left over";
    EXPECT_EQ(forwardGetText(t.get(), kJunctorClass, title, &text), c.expected);
    EXPECT_EQ(text, "");  // a failing text get leaves an empty text
    ErrorInfo info;
    // Every failure case must leave error information to take.
    ASSERT_TRUE(takeErrorInfo(info));
    EXPECT_EQ(info.description, c.description);
    EXPECT_EQ(info.source, "Quorel.Junctor");
    EXPECT_EQ(info.iid, IID_IJunctor);
    EXPECT_STREQ(info.interfaceName, "IJunctor");
  }
  // A result of the wrong type, and an integer get that fails.
  auto t = fake();
  t->result = Variant(Bstr("not a number"));
  int32_t page = 4;
  // A text result where an integer is expected fails with E_UNEXPECTED, leaves page at 4, and is
  // described as a type mismatch under the split interface.
  EXPECT_EQ(forwardGetInt(t.get(), kPartivaClass, row(partivaMembers(), "OpenAtPage"), &page), E_UNEXPECTED);
  EXPECT_EQ(page, 4);
  ErrorInfo info;
  ASSERT_TRUE(takeErrorInfo(info));
  EXPECT_EQ(info.description, "Type mismatch");
  EXPECT_EQ(info.source, "Quorel.Partiva");
  EXPECT_STREQ(info.interfaceName, "IPartiva");
}
