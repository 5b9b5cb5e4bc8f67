// Replaced as this library grows.
namespace tv { void tv_app_placeholder() {} }
