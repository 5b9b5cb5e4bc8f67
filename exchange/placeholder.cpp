// Replaced as this library grows.
namespace tv { void tv_exchange_placeholder() {} }
