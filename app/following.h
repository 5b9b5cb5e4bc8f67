#pragma once
// While the window's controls follow the browser (app/core), the change
// signals they send are not the user's events: the handlers ignore them.
namespace tv {

class Following {
  public:
    explicit Following(int& n) : n_(n) { ++n_; }
    ~Following() { --n_; }
    Following(const Following&) = delete;
    Following& operator=(const Following&) = delete;

  private:
    int& n_;
};

}  // namespace tv
