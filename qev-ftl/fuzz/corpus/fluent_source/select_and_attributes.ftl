# comment
emails = { $count ->
    [one] One email
   *[other] {NUMBER($count, minimumFractionDigits: 1)} emails
}
login =
    .placeholder = Name
    .aria = { "\u00e9" }
