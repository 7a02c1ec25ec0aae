#pragma once

// The copy members of the library's handle classes (template matching,
// region search): a class whose only data member is `std::shared_ptr<Impl>
// impl_` shares its implementation with every copy. One body serves them
// all: the copy constructor copies the handle (the use count rises by one),
// the assignment takes the source's handle before it lets go of its own (so
// assigning a handle to itself changes nothing). Both are inline and
// exported entry points of every binary that compiles them.

#ifndef SWIG
#define ZENV_HANDLE_COPY_MEMBERS(Class)                                                          \
    __attribute__((used)) inline Class::Class(const Class& other) : impl_(other.impl_) {}       \
    __attribute__((used)) inline Class& Class::operator=(const Class& other) {                  \
        impl_ = other.impl_;                                                                     \
        return *this;                                                                            \
    }
#endif
