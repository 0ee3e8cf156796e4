#pragma once
// Owns every record of a scene (shapes, objects, textures, colour maps,
// pictures, declared values). Records are never freed one by one: they live as
// long as the scene, and pointers between them stay valid.

#include <memory>
#include <utility>
#include <vector>

class Record_Store {
  public:
    template <class T, class... Args>
    T* make(Args&&... args) {
        auto record = std::make_shared<T>(std::forward<Args>(args)...);
        T* raw = record.get();
        records_.push_back(std::move(record));
        return raw;
    }

    size_t size() const { return records_.size(); }

  private:
    std::vector<std::shared_ptr<void>> records_;
};
