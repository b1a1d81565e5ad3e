// What the SQL renderer needs to know of the schema, asked through a small
// lookup interface that the container builds for each run: key columns,
// full-text and R-tree index tables, wired relations and whether the driver
// registered `qev_fold`.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qev_persistence {

// How a wired relation joins the declaring table to the related one.
struct RelationEdge {
    // The declaring row holds the link.
    struct Forward {
        std::string related_key;  // key column of the related table
        std::string referenced;   // the related column the link points at
        std::string link;         // the link column in the declaring table
        friend bool operator==(const Forward&, const Forward&) = default;
    };
    // The related rows hold a link to the declaring row.
    struct Backward {
        std::string link;        // the link column in the related table
        std::string referenced;  // the declaring-table column the link points at
        friend bool operator==(const Backward&, const Backward&) = default;
    };
    // Many-to-many through a link table.
    struct LinkTable {
        std::string link_table;
        std::string owner_link;     // link-table column pointing at the declaring row
        std::string target_link;    // link-table column pointing at the related row
        std::string owner_column;   // declaring-table column it matches
        std::string target_column;  // related-table column it matches
        friend bool operator==(const LinkTable&, const LinkTable&) = default;
    };

    std::variant<Forward, Backward, LinkTable> shape;

    RelationEdge(Forward e) : shape(std::move(e)) {}
    RelationEdge(Backward e) : shape(std::move(e)) {}
    RelationEdge(LinkTable e) : shape(std::move(e)) {}

    friend bool operator==(const RelationEdge&, const RelationEdge&) = default;
};

class RecordSource {
  public:
    virtual ~RecordSource() = default;

    // The edge of the relation `field` declared by `table`, if it is wired.
    virtual std::optional<RelationEdge> relation(std::string_view table,
                                                 std::string_view field) const = 0;
    // The table's key column; nothing when the catalog has no such table.
    virtual std::optional<std::string> key_column(std::string_view table) const = 0;
    // The table's full-text index table (it may carry a schema prefix such as
    // "catalog."); nothing when the table declares none.
    virtual std::optional<std::string> fts_table(std::string_view table) const = 0;
    // The R-tree table indexing exactly this column pair of the table.
    virtual std::optional<std::string> geo_index(std::string_view table,
                                                 std::string_view lat_column,
                                                 std::string_view lon_column) const = 0;
    // Whether the driver registered the `qev_fold` SQL function.
    virtual bool has_fold() const = 0;
};

// One table as the catalog describes it to the renderer.
struct CatalogTable {
    struct GeoIndex {
        std::string lat_column;
        std::string lon_column;
        std::string rtree_table;
        friend bool operator==(const GeoIndex&, const GeoIndex&) = default;
    };

    std::string name;
    std::string key_column;
    std::optional<std::string> fts_table;
    std::optional<GeoIndex> geo_index;

    friend bool operator==(const CatalogTable&, const CatalogTable&) = default;
};

// A wired relation under the names that address it: the table whose field it
// is, and that field.
struct WiredRelation {
    std::string table;
    std::string field;
    RelationEdge edge;
};

// The record source the container hands to every render: its catalog tables
// (declared and attached), its wired relations and the driver's fold flag.
// Tables and relations are looked up by exact name; the first match wins.
class CatalogRecordSource final : public RecordSource {
  public:
    CatalogRecordSource(std::vector<CatalogTable> tables, std::vector<WiredRelation> relations,
                        bool has_fold);

    std::optional<RelationEdge> relation(std::string_view table,
                                         std::string_view field) const override;
    std::optional<std::string> key_column(std::string_view table) const override;
    std::optional<std::string> fts_table(std::string_view table) const override;
    std::optional<std::string> geo_index(std::string_view table, std::string_view lat_column,
                                         std::string_view lon_column) const override;
    bool has_fold() const override { return has_fold_; }

  private:
    const CatalogTable* find_table(std::string_view name) const;

    std::vector<CatalogTable> tables_;
    std::vector<WiredRelation> relations_;
    bool has_fold_;
};

}  // namespace qev_persistence
