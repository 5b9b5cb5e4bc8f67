// Replaced as this library grows.
namespace tv { void tv_report_placeholder() {} }
