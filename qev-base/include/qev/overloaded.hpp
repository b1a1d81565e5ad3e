// A visitor made of several lambdas, one per alternative of a variant:
// `std::visit(qev::Overloaded{[](const A&) {…}, [](const B&) {…}}, v)`.
#pragma once

namespace qev {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace qev
