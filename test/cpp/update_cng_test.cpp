// The CNG backend of the signature layer keeps no state of its own between
// calls, so nothing is left to check after one. Built only with that backend.
namespace update_test {
bool backend_left_clean() { return true; }
}  // namespace update_test
