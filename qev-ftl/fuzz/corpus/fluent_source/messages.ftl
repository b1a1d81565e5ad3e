hello = Hello, {$name}!
-brand = Lirra
    .gender = feminine
about = About {-brand}
