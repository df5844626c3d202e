// Visiting objects by their exact class. A visitor derives from BaseVisitor, and from Visitor<T>
// for each class T that it knows; from Visitor<const T> to visit read-only objects.
#pragma once

#include "talvo/export.h"

class TALVO_API BaseVisitor {
 public:
  // Called for an object of a class that the visitor does not know, even if it knows a base of it.
  virtual void visitUnknown() {}
  virtual ~BaseVisitor() = default;
};

template <typename T>
class TALVO_API Visitor {
 public:
  virtual void visit(T& visited) = 0;
  virtual ~Visitor() = default;
};

class TALVO_API BaseVisitable {
 protected:
  // The body of every `accept`, which passes *this.
  template <typename T>
  static void acceptImpl(T& visited, BaseVisitor& visitor) {
    if (auto* knowing = dynamic_cast<Visitor<T>*>(&visitor)) {
      knowing->visit(visited);
    } else {
      visitor.visitUnknown();
    }
  }
};
