// Replaced as this library grows.
namespace tv { void tv_ui_placeholder() {} }
