// Replaced as this library grows.
namespace tv { void tv_reports_placeholder() {} }
