// Replaced as this library grows.
namespace tv { void tv_appcore_placeholder() {} }
