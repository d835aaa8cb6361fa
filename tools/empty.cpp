// Placeholder translation unit for a component that has no sources yet.
namespace { [[maybe_unused]] int jt_empty_component = 0; }
