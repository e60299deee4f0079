// Keeps the core library non-empty until its first real sources land.
namespace tessly { int core_placeholder() { return 0; } }
