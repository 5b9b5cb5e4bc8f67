// Replaced as this library grows.
namespace tv { void tv_reportscore_placeholder() {} }
