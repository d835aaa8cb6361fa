/*
 * Implements the two legacy objects by expanding each interface's member list four ways: a row
 * index, a forwarding row, a typed member that passes its row to a shared helper, and an entry in
 * the late-bound table. LegacyObject creates the target in Initialize and routes every typed
 * member to the forward functions with the class's identity. Late-bound names and calls go through
 * the table, whose entries lead back into the typed members, so both ways of calling end in the
 * same forwarding code.
 */
#include "quorel_objects.h"

#include <span>

#include "automation_registry.h"

namespace quorel {

using namespace qauto;

// These identities are passed to guardMember when a forwarded call fails: program identifier,
// interface id and interface name.
const LegacyClass kJunctorClass{kJunctorProgId, &IID_IJunctor, "IJunctor"};
const LegacyClass kPartivaClass{kPartivaProgId, &IID_IPartiva, "IPartiva"};

namespace {

// Maps a member's C++ type to the variant type kept in its row. Anything that is neither text nor
// boolean is taken as VT_I4.
template <class T>
constexpr VarType vtOf() {
  if constexpr (std::is_same_v<T, Bstr>)
    return VT_BSTR;
  else if constexpr (std::is_same_v<T, VariantBool>)
    return VT_BOOL;
  else
    return VT_I4;
}

// What every legacy object shares: its target, held from creation to
// destruction, and the typed forwarding helpers its members call.
template <class I, class Self>
class LegacyObject : public ObjectBase<I> {
 public:
  // Creation fails, and with it the factory, when the target cannot be made;
  // the text names the program identifier.
  void Initialize() { target_ = createObject(Self::kTargetProgId); }

  // Late-bound lookups and calls are answered from the class's table, not from the forwarding
  // rows.
  HRESULT getIDsOfNames(std::string_view name, int32_t& dispid) override {
    return dispatchGetIDs<I>(Self::table(), name, dispid);
  }
  HRESULT invoke(int32_t dispid, uint16_t flags, std::span<Variant> args, Variant* result,
                 ExcepInfo* excep) override {
    return dispatchInvoke<I>(Self::table(), *this, dispid, flags, args, result, excep);
  }
  // Error information is offered only for the object's own interface.
  HRESULT supportsErrorInfo(const Guid& iid) override { return iid == I::iid() ? S_OK : S_FALSE; }

 protected:
  // The overload is chosen by the typed member's out type. Each passes the row and the class
  // identity to the matching forward function.
  HRESULT get(const LegacyMember& m, Bstr* v) { return forwardGetText(target_.get(), Self::kClass, m, v); }
  HRESULT get(const LegacyMember& m, int32_t* v) { return forwardGetInt(target_.get(), Self::kClass, m, v); }
  HRESULT get(const LegacyMember& m, VariantBool* v) {
    return forwardGetBool(target_.get(), Self::kClass, m, v);
  }
  HRESULT put(const LegacyMember& m, const Bstr& v) {
    return forwardPutText(target_.get(), Self::kClass, m, v);
  }
  // Integers and booleans are wrapped here, while texts go through forwardPutText so that their
  // copy happens under the guard.
  HRESULT put(const LegacyMember& m, int32_t v) { return forwardPut(target_.get(), Self::kClass, m, Variant(v)); }
  HRESULT put(const LegacyMember& m, VariantBool v) {
    return forwardPut(target_.get(), Self::kClass, m, Variant::fromBool(v));
  }
  // A null result pointer returns E_POINTER before the target is touched and without going through
  // the guard.
  HRESULT call(const LegacyMember& m, const Bstr& a, const Bstr& b, int32_t* ret) {
    if (!ret) return E_POINTER;
    return forwardMethod(target_.get(), Self::kClass, m, a, b, *ret);
  }

 private:
  // Every forwarded call passes this reference's raw pointer as the target.
  Ref<IDispatchObj> target_;
};

// Expansions of the member lists.
#define QUOREL_INDEX_R(T, name, id, g, p, c) row_##name,
// Read-only and read-write members both expand to a row index, so indices follow the list's order.
#define QUOREL_INDEX_M(name, id, g) row_##name,
#define QUOREL_ROW_R(T, name, id, g, p, c) LegacyMember{#name, id, vtOf<T>(), ACCESS_GET, g, p, Conversion::c},
#define QUOREL_ROW_RW(T, name, id, g, p, c) \
  LegacyMember{#name, id, vtOf<T>(), ACCESS_GET | ACCESS_PUT, g, p, Conversion::c},
// A method row has an empty put name and no conversion, and its type is its result type, VT_I4.
#define QUOREL_ROW_M(name, id, g) LegacyMember{#name, id, VT_I4, ACCESS_METHOD, g, "", Conversion::None},
// Each typed member looks up its row by the enum index expanded from the same list entry, so a
// get_ or put_ reaches exactly its own row.
#define QUOREL_IMPL_R(T, name, id, g, p, c) \
  HRESULT get_##name(T* v) override { return this->get(kRows[row_##name], v); }
#define QUOREL_IMPL_RW(T, name, id, g, p, c) \
  QUOREL_IMPL_R(T, name, id, g, p, c)        \
  HRESULT put_##name(PutArg<T> v) override { return this->put(kRows[row_##name], v); }
#define QUOREL_IMPL_M(name, id, g) \
  HRESULT name(const Bstr& a, const Bstr& b, int32_t* ret) override { return this->call(kRows[row_##name], a, b, ret); }
#define QUOREL_ENTRY_R(T, name, id, g, p, c) propR<Iface, T, &Iface::get_##name>(#name, id),
#define QUOREL_ENTRY_RW(T, name, id, g, p, c) \
  propRW<Iface, T, &Iface::get_##name, PutArg<T>, &Iface::put_##name>(#name, id),
// A method entry has no property accessors. It carries the thunk instantiated for that method and
// an argument count of 2.
#define QUOREL_ENTRY_M(name, id, g) \
  MemberEntry<Iface>{#name, id, ACCESS_METHOD, VT_I4, nullptr, nullptr, &textPairMethodThunk<Iface, &Iface::name>, 2},

// Ties IJunctor to its target's program identifier and to kJunctorClass. The friend accessor
// exposes the private rows.
class TJunctor final : public LegacyObject<IJunctor, TJunctor> {
 public:
  static constexpr const char* kTargetProgId = kJunctorTarget;
  static constexpr const LegacyClass& kClass = kJunctorClass;
  static std::span<const MemberEntry<IJunctor>> table();

  QUOREL_IJUNCTOR_MEMBERS(QUOREL_IMPL_R, QUOREL_IMPL_RW, QUOREL_IMPL_M)

 private:
  friend std::span<const LegacyMember> quorel::junctorMembers();
  // row_x equals x's position in kRows, because both are expanded in list order.
  enum Row : int { QUOREL_IJUNCTOR_MEMBERS(QUOREL_INDEX_R, QUOREL_INDEX_R, QUOREL_INDEX_M) };
  static constexpr LegacyMember kRows[] = {QUOREL_IJUNCTOR_MEMBERS(QUOREL_ROW_R, QUOREL_ROW_RW, QUOREL_ROW_M)};
};

// The same arrangement for IPartiva, with its own target and class identity.
class TPartiva final : public LegacyObject<IPartiva, TPartiva> {
 public:
  static constexpr const char* kTargetProgId = kPartivaTarget;
  static constexpr const LegacyClass& kClass = kPartivaClass;
  static std::span<const MemberEntry<IPartiva>> table();

  QUOREL_IPARTIVA_MEMBERS(QUOREL_IMPL_R, QUOREL_IMPL_RW, QUOREL_IMPL_M)

 private:
  friend std::span<const LegacyMember> quorel::partivaMembers();
  enum Row : int { QUOREL_IPARTIVA_MEMBERS(QUOREL_INDEX_R, QUOREL_INDEX_R, QUOREL_INDEX_M) };
  static constexpr LegacyMember kRows[] = {QUOREL_IPARTIVA_MEMBERS(QUOREL_ROW_R, QUOREL_ROW_RW, QUOREL_ROW_M)};
};

namespace junctor_table {
using Iface = IJunctor;
// The late-bound table is expanded from the same list, so its order matches kRows and the
// interface.
const MemberEntry<Iface> kTable[] = {
    QUOREL_IJUNCTOR_MEMBERS(QUOREL_ENTRY_R, QUOREL_ENTRY_RW, QUOREL_ENTRY_M)};
}  // namespace junctor_table

namespace partiva_table {
using Iface = IPartiva;
const MemberEntry<Iface> kTable[] = {
    QUOREL_IPARTIVA_MEMBERS(QUOREL_ENTRY_R, QUOREL_ENTRY_RW, QUOREL_ENTRY_M)};
}  // namespace partiva_table

std::span<const MemberEntry<IJunctor>> TJunctor::table() { return junctor_table::kTable; }
std::span<const MemberEntry<IPartiva>> TPartiva::table() { return partiva_table::kTable; }

}  // namespace

// These accessors hand out the rows in interface order.
std::span<const LegacyMember> junctorMembers() { return TJunctor::kRows; }
std::span<const LegacyMember> partivaMembers() { return TPartiva::kRows; }

// These two factories are the ones the library registers for its classes.
IUnknownObj* createJunctor() { return makeObject<TJunctor>(); }
IUnknownObj* createPartiva() { return makeObject<TPartiva>(); }

}  // namespace quorel
