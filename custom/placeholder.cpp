// Replaced as this library grows.
namespace tv { void tv_custom_placeholder() {} }
